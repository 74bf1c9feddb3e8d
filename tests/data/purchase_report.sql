-- A small business database for the purchase report's tests: the values
-- that test the report's text rules and escaping, in January 2024.
-- Statements end with ";" at the end of a line.
create table BM_YP (BM varchar(10), MC varchar(40), GG varchar(20), JXMC varchar(10), PZWH varchar(30),
  SCCJ varchar(40), JLDW varchar(4), BJ char(1));
create table BM_WLDW (BM varchar(15), MC varchar(60));
create table RKD_ZB (ID varchar(16), RQ datetime, DWMC varchar(60), SH char(1));
create table RKD_MX (ID varchar(16), XH integer, YPBM varchar(10), YPMC varchar(40), YPGG varchar(20),
  JXMC varchar(10), SCCJ varchar(40), JLDW varchar(4), SL decimal(12,2), SCPH varchar(20), YXQZ datetime);
create table XSD_ZB (ID varchar(16), RQ datetime, DWBM varchar(15), DWMC varchar(60), SH char(1));
create table XSD_MX (ID varchar(16), XH integer, YPBM varchar(10), YPMC varchar(40), YPGG varchar(20),
  JXMC varchar(10), SCCJ varchar(40), JLDW varchar(4), SL decimal(12,2), SCPH varchar(20), YXQZ datetime);
create table KC_KCDTB (YPBM varchar(10), DWBM varchar(15), KCSL decimal(12,2), SCPH varchar(20),
  YXQZ datetime, RKRQ datetime);

insert into BM_YP values ('Y1', '阿莫西林胶囊', '0.25g*24粒', '胶囊剂', '国药准字H13023964', '华北制药股份有限公司', '盒', null);
insert into BM_YP values ('Y2', '复方甘草片', '100片', '片剂', '国药准字H21021732', '沈阳东药', '瓶', null);
insert into BM_YP values ('Y3', '板蓝根颗粒', '10g*20袋', '颗粒剂', '', '广州白云山', '袋', 'N');
insert into BM_YP values ('Y4', '维生素C片', '0.1g*100', '片剂', null, '某厂', '瓶', null);
insert into BM_WLDW values ('W1', '供货商甲');

-- Bill date with a time of day; supplier with markup characters.
insert into RKD_ZB values ('CG0001', '2024-01-05 14:30:05', '石家庄医药&<供应>"站"''甲''', 'T');
-- Midnight, with and without milliseconds; NULL and empty supplier.
insert into RKD_ZB values ('CG0002', '2024-01-10 00:00:00', null, 'T');
insert into RKD_ZB values ('CG0003', '2024-01-20 00:00:00.250', '', 'T');

insert into RKD_MX values ('CG0001', 1, 'Y1', '阿莫西林胶囊', '0.25g*24粒', '胶囊剂', '华北制药股份有限公司', '盒', 12.5,
  'B2401-01', '2026-06-30 00:00:00');
insert into RKD_MX values ('CG0001', 2, 'Y2', '复方甘草片', '100片', '片剂', '沈阳东药', '瓶', 0,
  'A&B<1>', '2025-12-31 00:00:00.500');
insert into RKD_MX values ('CG0002', 1, 'Y3', '板蓝根颗粒', '', '颗粒剂', null, '袋', 100,
  null, null);
insert into RKD_MX values ('CG0002', 2, 'Y4', '维生素C片' || char(9) || '(tab)', '  0.1g*100  ', '片剂',
  '第一行' || char(13) || char(10) || '第二行' || char(13) || '末', '瓶', -2.5, 'LF' || char(10) || 'end', '2027-02-28 23:59:59');
insert into RKD_MX values ('CG0003', 1, 'Y1', '阿莫西林胶囊', '0.25g*24粒', '胶囊剂', '华北制药股份有限公司', '盒', 1.2345,
  ']]>', '2026-01-01 08:05:00');
insert into RKD_MX values ('CG0003', 2, 'Y2', null, null, null, null, null, null, null, null);

-- February: the second line's drug name holds a control character.
insert into RKD_ZB values ('CG0009', '2024-02-01 00:00:00', '供货商甲', 'T');
insert into RKD_MX values ('CG0009', 1, 'Y2', '复方甘草片', '100片', '片剂', '沈阳东药', '瓶', 2,
  'B2', '2026-06-30 00:00:00');
insert into RKD_MX values ('CG0009', 2, 'Y1', '阿莫西林' || char(1) || '胶囊', '0.25g*24粒', '胶囊剂', '华北制药', '盒', 1,
  'B1', '2026-06-30 00:00:00');
insert into RKD_MX values ('CG0009', 3, 'Y1', '阿莫西林胶囊', '0.25g*24粒', '胶囊剂', '华北制药', '盒', 3,
  'B3', '2026-06-30 00:00:00');

insert into XSD_ZB values ('XS0001', '2024-01-06 00:00:00', 'K1', '客户甲', 'T');
insert into XSD_MX values ('XS0001', 1, 'Y1', '阿莫西林胶囊', '0.25g*24粒', '胶囊剂', '华北制药股份有限公司', '盒', 2,
  'B2401-01', '2026-06-30 00:00:00');
insert into KC_KCDTB values ('Y1', 'W1', 10.5, 'B2401-01', '2026-06-30 00:00:00', '2024-01-05 00:00:00');
